# Makes the Wine prefix the Windows tests run in, before any of them starts:
# programs started side by side before it exists fail. COM1 is named in the
# prefix's registry, as Wine otherwise maps it to /dev/ttyS0 whenever it
# starts; the server is let go so that the next start maps it. Windows are
# made by X where a display is named (a test under Xvfb) and by Wine's null
# display driver otherwise, so that programs make windows and draw in them
# with no display (without it, a session with no display refuses every window).
# cmake -DWINE=... -DCOM1=... -P WinePrefix.cmake
foreach(step IN ITEMS "wineboot;--init" "reg;add;HKLM\\Software\\Wine\\Ports;/v;COM1;/d;${COM1};/f"
                      "reg;add;HKCU\\Software\\Wine\\Drivers;/v;Graphics;/d;x11,null;/f")
  execute_process(COMMAND ${WINE} ${step} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wine ${step}: ${status}")
  endif()
endforeach()
get_filename_component(wine_folder ${WINE} DIRECTORY)
find_program(WINESERVER wineserver HINTS ${wine_folder} REQUIRED)
execute_process(COMMAND ${WINESERVER} -w)
