# Builds a fresh SQLite file from SQL text files; a failed statement fails the build.
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
set(tmp "${OUT}.tmp")
file(REMOVE "${tmp}")
foreach(sql IN LISTS SQL_FILES)
  execute_process(COMMAND "${SQLITE3}" -bail "${tmp}" ".read ${sql}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${tmp}")
    message(FATAL_ERROR "sqlite3 failed on ${sql}: ${err}")
  endif()
endforeach()
file(RENAME "${tmp}" "${OUT}")
