# Third-party packages, all from Debian.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE has its bundled codecs stripped; the system libraries take their place.
pkg_check_modules(JUCE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
# One SQLite per process: every plug-in format a host loads shares the system's shared library and
# so its records of the POSIX locks on the library database. A second (static) copy would drop the
# other copy's locks whenever it closed the file.
if(NOT SQLITE3_LINK_LIBRARIES MATCHES "\\.so$")
    message(FATAL_ERROR "SQLite must come from the system's shared library, found: ${SQLITE3_LINK_LIBRARIES}")
endif()
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Every audio file and embedded IR from outside is decoded by libsndfile.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# For fftwf_make_planner_thread_safe: JUCE's FFT and our convolver plan on different threads.
find_library(FFTW3F_THREADS_LIBRARY NAMES fftw3f_threads REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
# The store catalogue reads the maker's site through libcurl directly (JUCE_USE_CURL stays 0: our
# reader checks every redirect and caps every read).
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The store's web view runs in a helper program of our own over WebKitGTK.
pkg_check_modules(WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.0)

find_package(nlohmann_json 3 REQUIRED)
find_path(CONCURRENTQUEUE_INCLUDE_DIR NAMES concurrentqueue.h PATH_SUFFIXES concurrentqueue REQUIRED)
find_path(XSIMD_INCLUDE_DIR NAMES xsimd/xsimd.hpp REQUIRED)
