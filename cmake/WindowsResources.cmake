# The Windows resources: the IDL and resource script that VEXA_WINRES_GENERATOR
# (a program that runs on the build machine) writes, the type library widl
# compiles from the IDL, the icon and toolbox bitmap, and the object windres
# makes of them all, in ${VEXA_WINRES_DIR}. Target vexa_winres builds them;
# vexa_windows_resources(target) embeds the object in a Windows program or DLL.
set(VEXA_WINRES_DIR ${PROJECT_BINARY_DIR}/windows CACHE INTERNAL "")
set(winres ${VEXA_WINRES_DIR})
file(MAKE_DIRECTORY ${winres})
add_custom_command(OUTPUT ${winres}/vexa32.idl ${winres}/vexa32.rc
                   COMMAND ${VEXA_WINRES_GENERATOR} ${winres}/vexa32.idl ${winres}/vexa32.rc
                   DEPENDS ${VEXA_WINRES_GENERATOR}
                   COMMENT "Generating the Windows IDL and resource script")
set(winres_outputs ${winres}/vexa32.idl ${winres}/vexa32.rc)

# widl needs Wine's IDL files and its stdole2.tlb (libwine-dev, libwine).
find_program(VEXA_WIDL NAMES x86_64-w64-mingw32-widl widl)
find_path(VEXA_WIDL_INCLUDE_DIR oaidl.idl PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          NO_CMAKE_FIND_ROOT_PATH)
find_path(VEXA_STDOLE2_DIR stdole2.tlb PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
          NO_CMAKE_FIND_ROOT_PATH)
if(VEXA_WIDL AND VEXA_WIDL_INCLUDE_DIR AND VEXA_STDOLE2_DIR)
  add_custom_command(OUTPUT ${winres}/vexa32.tlb ${winres}/vexa32_idl.h
                     COMMAND ${VEXA_WIDL} --win64 -t -h -I ${VEXA_WIDL_INCLUDE_DIR} -L ${VEXA_STDOLE2_DIR}
                             -T ${winres}/vexa32.tlb -H ${winres}/vexa32_idl.h ${winres}/vexa32.idl
                     DEPENDS ${winres}/vexa32.idl
                     COMMENT "Compiling the Windows type library")
  list(APPEND winres_outputs ${winres}/vexa32.tlb)
  set(VEXA_HAVE_WIDL ON CACHE INTERNAL "")
else()
  message(STATUS "widl, Wine's oaidl.idl or stdole2.tlb not found: the Windows type library is not compiled")
  set(VEXA_HAVE_WIDL OFF CACHE INTERNAL "")
endif()

# The icon and the toolbox bitmap in the formats the resource compiler takes,
# 16 colours as the PNGs already are.
find_program(VEXA_ICOTOOL icotool)
find_program(VEXA_IMAGE_CONVERT NAMES convert)
if(VEXA_ICOTOOL AND VEXA_IMAGE_CONVERT)
  set(images ${PROJECT_SOURCE_DIR}/control/module/images)
  add_custom_command(OUTPUT ${winres}/vexa32.ico
                     COMMAND ${VEXA_ICOTOOL} -c -o ${winres}/vexa32.ico ${images}/icon-32.png ${images}/icon-16.png
                     DEPENDS ${images}/icon-32.png ${images}/icon-16.png
                     COMMENT "Converting the control's icon")
  add_custom_command(OUTPUT ${winres}/toolbox.bmp
                     COMMAND ${VEXA_IMAGE_CONVERT} ${images}/toolbox.png -type Palette -colors 16 BMP3:${winres}/toolbox.bmp
                     DEPENDS ${images}/toolbox.png
                     COMMENT "Converting the toolbox bitmap")
  list(APPEND winres_outputs ${winres}/vexa32.ico ${winres}/toolbox.bmp)
  set(have_images ON)
else()
  message(STATUS "icotool or convert not found: the Windows icon and toolbox bitmap are not converted")
  set(have_images OFF)
endif()

unset(VEXA_WINRES_OBJECT CACHE)
# windres runs the host's C preprocessor, so a Linux build needs no MinGW compiler.
find_program(VEXA_WINDRES NAMES x86_64-w64-mingw32-windres)
set(VEXA_WINDRES_PREPROCESSOR ${CMAKE_C_COMPILER} CACHE INTERNAL "")
if(VEXA_WINDRES AND VEXA_HAVE_WIDL AND have_images)
  add_custom_command(OUTPUT ${winres}/vexa32.res.o
                     COMMAND ${VEXA_WINDRES} --preprocessor=${VEXA_WINDRES_PREPROCESSOR} --preprocessor-arg=-E
                             --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED -I ${winres}
                             -O coff -i ${winres}/vexa32.rc -o ${winres}/vexa32.res.o
                     WORKING_DIRECTORY ${winres}
                     DEPENDS ${winres}/vexa32.rc ${winres}/vexa32.tlb ${winres}/vexa32.ico ${winres}/toolbox.bmp
                     COMMENT "Compiling the Windows resources")
  list(APPEND winres_outputs ${winres}/vexa32.res.o)
  set(VEXA_WINRES_OBJECT ${winres}/vexa32.res.o CACHE INTERNAL "")
elseif(NOT VEXA_WINDRES)
  message(STATUS "x86_64-w64-mingw32-windres not found: the Windows resources are not compiled")
endif()
add_custom_target(vexa_winres ALL DEPENDS ${winres_outputs})

# Resources are kept only when their object is linked into the image itself
# (the linker would drop it from a static library: nothing refers to it).
function(vexa_windows_resources target)
  if(NOT VEXA_WINRES_OBJECT)
    message(FATAL_ERROR "${target}: the Windows resources cannot be compiled here (windres, widl or the image tools are missing)")
  endif()
  set_source_files_properties(${VEXA_WINRES_OBJECT} PROPERTIES GENERATED TRUE EXTERNAL_OBJECT TRUE)
  target_sources(${target} PRIVATE ${VEXA_WINRES_OBJECT})
  add_dependencies(${target} vexa_winres)
endfunction()
