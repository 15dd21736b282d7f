# Shared settings for the project's own targets.
include(CheckLinkerFlag)
find_package(PkgConfig REQUIRED)

# Linking the static MuPDF into every test binary dominates the build time;
# lld does it several times faster than bfd when it is present.
check_linker_flag(CXX "-fuse-ld=lld" VELMORA_HAVE_LLD)

function(velmora_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VELMORA_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

if(VELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
