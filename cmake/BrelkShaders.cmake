# Build-time shaders: HLSL (or GLSL) compiled to SPIR-V (and to DXIL where a DXC executable exists),
# checked with spirv-val and embedded as C++ arrays. A shader that fails to compile or to
# validate fails the build.
#
#   brelk_add_shader(<target>
#     NAME <symbol>              C++ name of the arrays: <symbol>SPIRV, <symbol>DXIL
#     SOURCE <file.hlsl>
#     STAGE <vs|ps|cs|gs|hs|ds>
#     [LANGUAGE <HLSL|GLSL>]     default HLSL; a GLSL source has the entry point main
#     [ENTRY <entry point>]      default VSMain, PSMain or CSMain by stage (HLSL only)
#     [TARGET_ENV <env>]         glslang and spirv-val target, default vulkan1.0
#     [DEFINES NAME[=VALUE] ...]
#     [INCLUDE_DIRS <dir> ...]
#     [DEPENDS <file> ...]       headers the source includes
#     [SPIRV_OPT <pass> ...]     spirv-opt passes run on the module before validation
#     [INVERT_Y]                 flip the vertex output's y, as the renderer's Vulkan side expects
#     [DUAL_SOURCE_OUTPUT <var>] the pixel output variable <var> (SV_TARGET1) becomes the second
#                                source of location 0 (Location 0, Index 1) for dual-source blending
#     [UNKNOWN_STORAGE_FORMAT]   storage images and texel buffers take the format of the view
#                                bound to them (glslang only)
#     [NAMESPACE <ns>])          default Tessera::shaders
#
# The SPIR-V compile sees BRELK_SPIRV=1 defined (the DXIL compile does not), so that a source
# can give push constants their own form on each side.
#
# The target gets the generated source and the folder of the generated header
# <symbol>.hpp, which declares
#   extern const uint32_t <symbol>SPIRV[];         extern const size_t <symbol>SPIRVSize;  (bytes)
#   extern const unsigned char *const <symbol>DXIL; extern const size_t <symbol>DXILSize;  (0 without DXC)

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED BRELK_EMBED_INPUT)
  # Script mode: write the embedding source of one compiled module.
  file(READ "${BRELK_EMBED_INPUT}" spirv_hex HEX)
  string(LENGTH "${spirv_hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  math(EXPR remainder "${byte_count} % 4")
  if(byte_count EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "${BRELK_EMBED_INPUT} is not a whole number of 32-bit words")
  endif()
  # Little-endian bytes to words: aabbccdd -> 0xddccbbaa.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${spirv_hex}")
  string(REGEX REPLACE "((0x[0-9a-f]+u,){8})" "\\1\n" words "${words}")
  set(dxil_definition "const unsigned char *const ${BRELK_EMBED_NAME}DXIL = nullptr;\nconst size_t ${BRELK_EMBED_NAME}DXILSize = 0;\n")
  if(BRELK_EMBED_DXIL)
    file(READ "${BRELK_EMBED_DXIL}" dxil_hex HEX)
    string(LENGTH "${dxil_hex}" dxil_length)
    math(EXPR dxil_bytes "${dxil_length} / 2")
    string(REGEX REPLACE "(..)" "0x\\1," dxil_list "${dxil_hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n" dxil_list "${dxil_list}")
    set(dxil_definition "alignas(4) static const unsigned char ${BRELK_EMBED_NAME}DXILBytes[] = {\n${dxil_list}\n};\nconst unsigned char *const ${BRELK_EMBED_NAME}DXIL = ${BRELK_EMBED_NAME}DXILBytes;\nconst size_t ${BRELK_EMBED_NAME}DXILSize = ${dxil_bytes};\n")
  endif()
  file(WRITE "${BRELK_EMBED_OUTPUT}.tmp"
    "// Generated from ${BRELK_EMBED_SOURCE_NAME} by the shader build step; do not edit.\n"
    "#include \"${BRELK_EMBED_NAME}.hpp\"\n\n"
    "namespace ${BRELK_EMBED_NAMESPACE} {\n\n"
    "alignas(4) const uint32_t ${BRELK_EMBED_NAME}SPIRV[] = {\n${words}\n};\n"
    "const size_t ${BRELK_EMBED_NAME}SPIRVSize = ${byte_count};\n"
    "${dxil_definition}\n"
    "} // namespace ${BRELK_EMBED_NAMESPACE}\n")
  file(RENAME "${BRELK_EMBED_OUTPUT}.tmp" "${BRELK_EMBED_OUTPUT}")
  return()
endif()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED BRELK_DUAL_SOURCE_MODULE)
  # Script mode: move one output to location 0, index 1 (glslang has no attribute for it).
  execute_process(COMMAND ${BRELK_SPIRV_DIS_TOOL} ${BRELK_DUAL_SOURCE_MODULE} -o ${BRELK_DUAL_SOURCE_MODULE}.spvasm RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "spirv-dis failed on ${BRELK_DUAL_SOURCE_MODULE}")
  endif()
  file(READ ${BRELK_DUAL_SOURCE_MODULE}.spvasm text)
  set(decoration "OpDecorate %${BRELK_DUAL_SOURCE_VARIABLE} Location 1")
  string(FIND "${text}" "${decoration}" found)
  if(found LESS 0)
    message(FATAL_ERROR "${BRELK_DUAL_SOURCE_MODULE}: no '${decoration}'")
  endif()
  string(REPLACE "${decoration}" "OpDecorate %${BRELK_DUAL_SOURCE_VARIABLE} Location 0\n               OpDecorate %${BRELK_DUAL_SOURCE_VARIABLE} Index 1" text "${text}")
  file(WRITE ${BRELK_DUAL_SOURCE_MODULE}.spvasm "${text}")
  execute_process(COMMAND ${BRELK_SPIRV_AS_TOOL} --target-env ${BRELK_DUAL_SOURCE_ENV} ${BRELK_DUAL_SOURCE_MODULE}.spvasm -o ${BRELK_DUAL_SOURCE_MODULE}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "spirv-as failed on ${BRELK_DUAL_SOURCE_MODULE}.spvasm")
  endif()
  return()
endif()

find_program(BRELK_GLSLANG_VALIDATOR glslangValidator)
find_program(BRELK_GLSLC glslc)
find_program(BRELK_SPIRV_VAL spirv-val)
find_program(BRELK_SPIRV_OPT spirv-opt)
find_program(BRELK_DXC dxc)
find_program(BRELK_SPIRV_DIS_TOOL spirv-dis)
find_program(BRELK_SPIRV_AS_TOOL spirv-as)
set(BRELK_SHADERS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(brelk_add_shader target)
  cmake_parse_arguments(ARG "INVERT_Y;UNKNOWN_STORAGE_FORMAT" "NAME;SOURCE;STAGE;ENTRY;NAMESPACE;LANGUAGE;TARGET_ENV;DUAL_SOURCE_OUTPUT" "DEFINES;INCLUDE_DIRS;DEPENDS;SPIRV_OPT" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCE OR NOT ARG_STAGE)
    message(FATAL_ERROR "brelk_add_shader(${target}): NAME, SOURCE and STAGE are required")
  endif()
  if(NOT BRELK_SPIRV_VAL)
    message(FATAL_ERROR "brelk_add_shader: spirv-val was not found (package spirv-tools)")
  endif()
  set(stages vs ps cs gs hs ds)
  set(glslang_stages vert frag comp geom tesc tese)
  set(glslc_stages vertex fragment compute geometry tesscontrol tesseval)
  list(FIND stages ${ARG_STAGE} stage_index)
  if(stage_index LESS 0)
    message(FATAL_ERROR "brelk_add_shader(${ARG_NAME}): unknown stage ${ARG_STAGE}")
  endif()
  list(GET glslang_stages ${stage_index} glslang_stage)
  list(GET glslc_stages ${stage_index} glslc_stage)
  if(NOT ARG_ENTRY)
    if(ARG_STAGE STREQUAL "vs")
      set(ARG_ENTRY VSMain)
    elseif(ARG_STAGE STREQUAL "cs")
      set(ARG_ENTRY CSMain)
    else()
      set(ARG_ENTRY PSMain)
    endif()
  endif()
  if(NOT ARG_LANGUAGE)
    set(ARG_LANGUAGE HLSL)
  endif()
  if(NOT ARG_LANGUAGE MATCHES "^(HLSL|GLSL)$")
    message(FATAL_ERROR "brelk_add_shader(${ARG_NAME}): LANGUAGE is HLSL or GLSL")
  endif()
  if(NOT ARG_TARGET_ENV)
    set(ARG_TARGET_ENV vulkan1.0)
  endif()
  if(NOT ARG_NAMESPACE)
    set(ARG_NAMESPACE Tessera::shaders)
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/brelk_shaders)
  set(spirv_raw ${out_dir}/${ARG_NAME}.raw.spv)
  set(spirv ${out_dir}/${ARG_NAME}.spv)
  set(header ${out_dir}/${ARG_NAME}.hpp)
  set(embed_source ${out_dir}/${ARG_NAME}.spirv.cpp)
  file(MAKE_DIRECTORY ${out_dir})

  set(define_args)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND define_args -D${define})
  endforeach()
  set(include_args)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_args -I${dir})
  endforeach()

  if(BRELK_GLSLANG_VALIDATOR)
    set(invert_args)
    if(ARG_INVERT_Y)
      set(invert_args --invert-y)
    endif()
    if(ARG_LANGUAGE STREQUAL "HLSL")
      set(language_args -D -e ${ARG_ENTRY})
    else()
      set(language_args)
    endif()
    if(ARG_UNKNOWN_STORAGE_FORMAT)
      list(APPEND invert_args --no-storage-format)
    endif()
    set(compile_command ${BRELK_GLSLANG_VALIDATOR} ${language_args} -V --target-env ${ARG_TARGET_ENV} --quiet -S ${glslang_stage}
      -DBRELK_SPIRV=1 ${define_args} ${include_args} ${invert_args} -o ${spirv_raw} ${source})
  elseif(BRELK_GLSLC)
    set(invert_args)
    if(ARG_INVERT_Y)
      set(invert_args -finvert-y)
    endif()
    if(ARG_LANGUAGE STREQUAL "HLSL")
      set(language_args -x hlsl -fentry-point=${ARG_ENTRY})
    else()
      set(language_args -x glsl)
    endif()
    if(ARG_UNKNOWN_STORAGE_FORMAT)
      message(FATAL_ERROR "brelk_add_shader(${ARG_NAME}): UNKNOWN_STORAGE_FORMAT needs glslangValidator")
    endif()
    set(compile_command ${BRELK_GLSLC} ${language_args} --target-env=${ARG_TARGET_ENV} -fshader-stage=${glslc_stage}
      -DBRELK_SPIRV=1 ${define_args} ${include_args} ${invert_args} -o ${spirv_raw} ${source})
  else()
    message(FATAL_ERROR "brelk_add_shader: neither glslangValidator nor glslc was found")
  endif()

  set(spirv_checked ${out_dir}/${ARG_NAME}.unchecked.spv)
  if(ARG_SPIRV_OPT)
    if(NOT BRELK_SPIRV_OPT)
      message(FATAL_ERROR "brelk_add_shader(${ARG_NAME}): spirv-opt was not found")
    endif()
    set(opt_command COMMAND ${BRELK_SPIRV_OPT} ${ARG_SPIRV_OPT} ${spirv_raw} -o ${spirv_checked})
  else()
    set(opt_command COMMAND ${CMAKE_COMMAND} -E copy ${spirv_raw} ${spirv_checked})
  endif()

  set(dual_source_command)
  if(ARG_DUAL_SOURCE_OUTPUT)
    if(NOT BRELK_SPIRV_DIS_TOOL OR NOT BRELK_SPIRV_AS_TOOL)
      message(FATAL_ERROR "brelk_add_shader(${ARG_NAME}): DUAL_SOURCE_OUTPUT needs spirv-dis and spirv-as")
    endif()
    set(dual_source_command COMMAND ${CMAKE_COMMAND} -DBRELK_DUAL_SOURCE_MODULE=${spirv_checked}
      -DBRELK_DUAL_SOURCE_VARIABLE=${ARG_DUAL_SOURCE_OUTPUT} -DBRELK_DUAL_SOURCE_ENV=${ARG_TARGET_ENV}
      -DBRELK_SPIRV_DIS_TOOL=${BRELK_SPIRV_DIS_TOOL} -DBRELK_SPIRV_AS_TOOL=${BRELK_SPIRV_AS_TOOL} -P ${BRELK_SHADERS_SCRIPT})
  endif()

  # The module becomes the output only once it validates, so that a failing shader fails
  # every build until it is mended.
  add_custom_command(OUTPUT ${spirv}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${spirv}
    COMMAND ${compile_command}
    ${opt_command}
    ${dual_source_command}
    COMMAND ${BRELK_SPIRV_VAL} --target-env ${ARG_TARGET_ENV} ${spirv_checked}
    COMMAND ${CMAKE_COMMAND} -E rename ${spirv_checked} ${spirv}
    DEPENDS ${source} ${ARG_DEPENDS}
    COMMENT "Compiling and validating shader ${ARG_NAME}"
    VERBATIM)

  set(dxil_args)
  set(embed_depends ${spirv} ${BRELK_SHADERS_SCRIPT})
  if(BRELK_DXC AND ARG_LANGUAGE STREQUAL "HLSL")
    # The DXIL side of the same source, shader model 6.3.
    set(dxil ${out_dir}/${ARG_NAME}.dxil)
    add_custom_command(OUTPUT ${dxil}
      COMMAND ${BRELK_DXC} -T ${ARG_STAGE}_6_3 -E ${ARG_ENTRY} ${define_args} ${include_args} -Qstrip_debug -Qstrip_reflect -Fo ${dxil} ${source}
      DEPENDS ${source} ${ARG_DEPENDS}
      COMMENT "Compiling shader ${ARG_NAME} to DXIL"
      VERBATIM)
    set(dxil_args -DBRELK_EMBED_DXIL=${dxil})
    list(APPEND embed_depends ${dxil})
  endif()

  get_filename_component(source_name ${source} NAME)
  add_custom_command(OUTPUT ${embed_source}
    COMMAND ${CMAKE_COMMAND} -DBRELK_EMBED_INPUT=${spirv} -DBRELK_EMBED_OUTPUT=${embed_source} -DBRELK_EMBED_NAME=${ARG_NAME}
      -DBRELK_EMBED_NAMESPACE=${ARG_NAMESPACE} -DBRELK_EMBED_SOURCE_NAME=${source_name} ${dxil_args} -P ${BRELK_SHADERS_SCRIPT}
    DEPENDS ${embed_depends}
    COMMENT "Embedding shader ${ARG_NAME}"
    VERBATIM)

  file(CONFIGURE OUTPUT ${header} CONTENT
"// Generated by the shader build step: the embedded ${ARG_NAME} shader (${source_name}).
#pragma once
#include <cstddef>
#include <cstdint>

namespace ${ARG_NAMESPACE} {

extern const uint32_t ${ARG_NAME}SPIRV[];
extern const size_t ${ARG_NAME}SPIRVSize;
extern const unsigned char *const ${ARG_NAME}DXIL;
extern const size_t ${ARG_NAME}DXILSize;

} // namespace ${ARG_NAMESPACE}
")

  target_sources(${target} PRIVATE ${embed_source})
  target_include_directories(${target} PUBLIC ${out_dir})
  set_property(TARGET ${target} APPEND PROPERTY BRELK_SPIRV_FILES ${spirv})
endfunction()
