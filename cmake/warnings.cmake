# Our own targets build with every warning as an error; third-party headers
# are included as system headers so their warnings stay theirs.
function(orvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
