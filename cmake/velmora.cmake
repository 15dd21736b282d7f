# Shared settings for the project's own targets.
include(CheckLinkerFlag)
find_package(PkgConfig REQUIRED)

# Linking the static MuPDF into every test binary dominates the build time;
# lld does it several times faster than bfd when it is present.
if(NOT WIN32)
  check_linker_flag(CXX "-fuse-ld=lld" VELMORA_HAVE_LLD)
endif()

# The Debian package builds the core as one shared library, so that its five programs carry
# the core and the static MuPDF once between them instead of once each.
if(VELMORA_NUCLEO_COMPARTILHADO AND WIN32)
  message(FATAL_ERROR "VELMORA_NUCLEO_COMPARTILHADO é só para o pacote Debian: no Windows o núcleo "
                      "fica dentro de cada programa")
elseif(VELMORA_NUCLEO_COMPARTILHADO)
  set(VELMORA_TIPO_NUCLEO SHARED)
else()
  set(VELMORA_TIPO_NUCLEO STATIC)
endif()

# Where "--version" says the licence texts are: the zip's folder beside the programs, or the
# installed documentation (scripts/pacote installs into /usr).
include(GNUInstallDirs)
if(WIN32)
  set(VELMORA_LICENCAS "pasta licencas, ao lado do programa (índice em INDICE.txt)")
else()
  set(VELMORA_LICENCAS "${CMAKE_INSTALL_FULL_DOCDIR}/licencas (índice em INDICE.txt)")
endif()

function(velmora_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VELMORA_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# libFuzzer builds: coverage and both sanitizers on every target of the build, so the fuzz
# targets see inside the core; the targets themselves link libFuzzer (fuzz/CMakeLists.txt).
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang: CC=clang CXX=clang++ cmake -DVELMORA_FUZZ=ON ...")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # With the sanitizers' checks inlined, GCC 12 reports maybe-uninitialized values that are
  # not (a std::variant inside a std::optional), which -Werror would turn into a failure.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
