# Compiler settings that keep every floating-point result bit-exact: operations are done as
# written, in double precision, with no contraction of a*b + c into a fused multiply-add.
if(MSVC)
  add_compile_options(/fp:precise /fp:contract-)
else()
  add_compile_options(-ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    # 32-bit x86 would otherwise compute in x87 extended precision.
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
