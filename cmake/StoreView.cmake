# The store's web view: a helper program over WebKitGTK that the plug-in starts and embeds. It is
# found at run time next to the binary that holds the product code (the plug-in's shared object, the
# standalone application or a test program), so each of those gets a copy beside it.

add_executable(VAROStoreView helpers/store_view/StoreViewMain.cpp)
target_link_libraries(VAROStoreView PRIVATE PkgConfig::WEBVIEW)
# Plain in every tree: GTK and WebKit are not instrumented, and the sanitizer tree's test programs
# start it like the product does.
set_property(TARGET VAROStoreView PROPERTY COMPILE_OPTIONS "")
set_property(TARGET VAROStoreView PROPERTY LINK_OPTIONS "")
set_target_properties(VAROStoreView PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

foreach(format VST3 LV2 Standalone)
    if(TARGET VAROStudio_${format})
        add_dependencies(VAROStudio_${format} VAROStoreView)
        add_custom_command(TARGET VAROStudio_${format} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:VAROStoreView>"
                    "$<TARGET_FILE_DIR:VAROStudio_${format}>/"
            VERBATIM)
    endif()
endforeach()
