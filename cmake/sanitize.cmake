# QUORVEL_SANITIZE=address,undefined or QUORVEL_SANITIZE=thread builds
# everything, the archive library included, with those sanitizers.
set(QUORVEL_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(QUORVEL_SANITIZE)
  if(NOT QUORVEL_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
    message(FATAL_ERROR "QUORVEL_SANITIZE takes address,undefined or thread, not ${QUORVEL_SANITIZE}")
  endif()
  add_compile_options(-fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVEL_SANITIZE})
  if(QUORVEL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
