# vexa.exe register or unregister with a module that records the call: it is
# called once, its success is told, and its failure is told with its code.
# cmake -DWINE=... -DVEXA=... -DMODULE=... -DVERB=register|unregister -DLOG=... -P RegisterCheck.cmake
file(REMOVE ${LOG})
set(ENV{VEXA_FAKE_MODULE_LOG} ${LOG})
unset(ENV{VEXA_FAKE_MODULE_FAIL})
execute_process(COMMAND ${WINE} ${VEXA} ${VERB} --module ${MODULE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vexa ${VERB}: status ${status}: ${out}${err}")
endif()
if(VERB STREQUAL "register")
  set(told "^registered VEXA32.VEXACtrl.1 and VEXA.VEXAPropPage.1 \\(.*fake32.ocx\\) in the Windows registry\n$")
else()
  set(told "^unregistered VEXA32.VEXACtrl.1 and VEXA.VEXAPropPage.1 \\(.*fake32.ocx\\) from the Windows registry\n$")
endif()
if(NOT out MATCHES "${told}")
  message(FATAL_ERROR "vexa ${VERB} said: '${out}'")
endif()
file(READ ${LOG} calls)
if(NOT calls STREQUAL "${VERB}\n")
  message(FATAL_ERROR "the module was asked: '${calls}'")
endif()

set(ENV{VEXA_FAKE_MODULE_FAIL} 1)
execute_process(COMMAND ${WINE} ${VEXA} ${VERB} --module ${MODULE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "vexa ${VERB}: failed \\(0x80004005\\) in the Windows registry")
  message(FATAL_ERROR "a failing module: status ${status}: '${out}${err}'")
endif()

execute_process(COMMAND ${WINE} ${VEXA} ${VERB} --module ${MODULE}.absent
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "vexa ${VERB}: no module at .*fake32.ocx.absent")
  message(FATAL_ERROR "no module: status ${status}: '${out}${err}'")
endif()
