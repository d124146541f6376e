# Third-party libraries, all from Debian packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)

# The lua5.1-*.pc files require PUC Lua's .pc, so the 5.1-ABI archives are found directly.
find_library(LUASOCKET_A NAMES liblua5.1-socket.a REQUIRED)
find_library(LUAMIME_A   NAMES liblua5.1-mime.a   REQUIRED)
find_library(LPEG_A      NAMES liblua5.1-lpeg.a   REQUIRED)
find_library(CJSON_A     NAMES liblua5.1-cjson.a  REQUIRED)

find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Protobuf REQUIRED)

# Lua C modules linked into the host; LuaJIT after them so their references resolve.
add_library(moon_luamods INTERFACE)
target_link_libraries(moon_luamods INTERFACE ${LUASOCKET_A} ${LUAMIME_A} ${LPEG_A} ${CJSON_A} PkgConfig::LUAJIT)
# The engine's renderer: OpenGL on headless EGL, PNG and JPEG images.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
find_package(PNG REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# The engine's audio: OpenAL Soft's loopback device; Ogg Vorbis decoding (encoding for tests).
find_package(OpenAL REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
# Text: FreeType rasterises and HarfBuzz shapes the DejaVu fonts.
find_package(Freetype REQUIRED)
find_package(harfbuzz CONFIG REQUIRED)
# The engine's physics: Bullet (single precision).
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
