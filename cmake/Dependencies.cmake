# Third-party packages, all from Debian.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE has its bundled codecs stripped; the system libraries take their place.
pkg_check_modules(JUCE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
# Every audio file and embedded IR from outside is decoded by libsndfile.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)

find_package(nlohmann_json 3 REQUIRED)
find_path(CONCURRENTQUEUE_INCLUDE_DIR NAMES concurrentqueue.h PATH_SUFFIXES concurrentqueue REQUIRED)
find_path(XSIMD_INCLUDE_DIR NAMES xsimd/xsimd.hpp REQUIRED)
