# cmake -DPROGRAMS=a.exe|b.exe -DNAME=folder -DSTAGE=dir -DARCHIVE=out.zip -DVERSION=1.93
#       -DSOURCE=this-folder -DLICENSE=LICENSE [-DNOTICES=runtime-copyright] -P make_archive.cmake
# Lays out the archive's folder and packs it. The texts get a UTF-8 byte-order mark and CRLF
# line ends, which the Notepad of Windows 7 needs to show Cyrillic and line breaks; the zip
# holds only ASCII names, which every unpacker of Windows reads alike.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
set(folder ${STAGE}/${NAME})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${folder})

string(ASCII 239 187 191 bom)
function(write_text name text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${folder}/${name} "${bom}${text}")
endfunction()

set(describe_tarvalis.exe "программа с окном")
set(describe_tarvalis-cli.exe "та же программа для командной строки и сценариев")
set(entries)
foreach(program IN LISTS PROGRAMS)
  get_filename_component(file ${program} NAME)
  file(COPY ${program} DESTINATION ${folder})
  list(APPEND entries "${file}|${describe_${file}}")
endforeach()
list(APPEND entries "README.txt|этот файл" "LICENSE.txt|лицензия Тарвалиса")
if(NOTICES)
  list(APPEND entries "THIRD-PARTY.txt|лицензии вошедшего в программы кода MinGW-w64")
endif()
list(APPEND entries "SHA256SUMS|контрольные суммы SHA-256 остальных файлов")
set(list_text "")
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file)
  list(GET entry 1 description)
  string(LENGTH "${file}" length)
  math(EXPR pad "20 - ${length}")
  string(REPEAT " " ${pad} spaces)
  string(APPEND list_text "    ${file}${spaces}${description}\n")
endforeach()

file(READ ${SOURCE}/README.txt readme)
string(REPLACE "@VERSION@" "${VERSION}" readme "${readme}")
string(REPLACE "@FILE_LIST@\n" "${list_text}" readme "${readme}")
if(NOT NOTICES)
  string(REGEX REPLACE " В программы вошли[^\n]*\n[^\n]*\n" "\n" readme "${readme}")
endif()
write_text(README.txt "${readme}")

file(READ ${LICENSE} license)
write_text(LICENSE.txt "${license}")

if(NOTICES)
  file(READ ${SOURCE}/THIRD-PARTY.txt header)
  file(READ ${NOTICES} notices)
  write_text(THIRD-PARTY.txt "${header}${notices}")
endif()

# The sums of everything else, in the form sha256sum -c reads.
file(GLOB files RELATIVE ${folder} ${folder}/*)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${folder}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")

# A fixed time stamp, so that the same programs give the same archive. Info-ZIP's -X leaves
# out the access and change times that CMake's own zip writer takes from the file system.
set(members)
foreach(file IN LISTS files ITEMS SHA256SUMS)
  list(APPEND members ${NAME}/${file})
endforeach()
set(stamp "2026-12-24 00:00:00 UTC")
file(REMOVE ${ARCHIVE})
find_program(zip zip)
find_program(touch touch)
if(zip AND touch)
  execute_process(COMMAND ${touch} -d ${stamp} ${members} WORKING_DIRECTORY ${STAGE})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip} -X -D -q ${ARCHIVE} ${members}
                  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
else()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip --mtime=${stamp} ${members}
    WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE failed)
endif()
if(failed)
  file(REMOVE ${ARCHIVE})
  message(FATAL_ERROR "packing ${ARCHIVE} failed")
endif()
