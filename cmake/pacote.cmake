# Installation and the Debian package (scripts/pacote): the programs in bin/, the core they
# share in lib/velmora/, the desktop entry and its icon, the manual pages, the README, the
# package's changelog and copyright file and the licence texts of what the programs carry.
include(GNUInstallDirs)

set(VELMORA_PROGRAMAS processar gerar_percentuais extrair fuzzy)
if(VELMORA_REINF)
  list(APPEND VELMORA_PROGRAMAS reinf)
endif()
if(VELMORA_BUILD_GUI)
  list(APPEND VELMORA_PROGRAMAS velmora)
endif()
install(TARGETS ${VELMORA_PROGRAMAS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VELMORA_NUCLEO_COMPARTILHADO)
  # A library of these programs alone (no SONAME, no headers), found from the programs'
  # folder wherever the tree is installed. NOTE: one folder below lib/velmora: CPack adds
  # ldconfig calls to the package for a library right below lib/, which a private one does
  # not need and lintian reports.
  install(TARGETS velmora_core LIBRARY DESTINATION lib/velmora/nucleo)
  set_target_properties(${VELMORA_PROGRAMAS} PROPERTIES INSTALL_RPATH
                                                        "$ORIGIN/../lib/velmora/nucleo")
endif()
install(FILES empacotamento/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES empacotamento/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The package's changelog names its version and its maintainer: both are read from there.
set(VELMORA_CHANGELOG ${CMAKE_SOURCE_DIR}/empacotamento/debian/changelog)
file(STRINGS ${VELMORA_CHANGELOG} VELMORA_CHANGELOG_TOPO LIMIT_COUNT 1)
file(STRINGS ${VELMORA_CHANGELOG} VELMORA_ASSINATURA REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" VELMORA_MANTENEDOR "${VELMORA_ASSINATURA}")
if(VELMORA_NUCLEO_COMPARTILHADO AND NOT VELMORA_CHANGELOG_TOPO MATCHES "^velmora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "empacotamento/debian/changelog não começa pela versão ${PROJECT_VERSION}: "
                      "acrescente a entrada desta versão")
endif()

set(VELMORA_DOCS ${CMAKE_INSTALL_DATADIR}/doc/velmora)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pacote/changelog.gz
                   COMMAND gzip -9n -c ${VELMORA_CHANGELOG} > ${CMAKE_BINARY_DIR}/pacote/changelog.gz
                   DEPENDS ${VELMORA_CHANGELOG})
set(VELMORA_ARQUIVOS_PACOTE ${CMAKE_BINARY_DIR}/pacote/changelog.gz)
install(FILES README.md empacotamento/debian/copyright ${CMAKE_BINARY_DIR}/pacote/changelog.gz
        DESTINATION ${VELMORA_DOCS})
install(DIRECTORY empacotamento/licencas DESTINATION ${VELMORA_DOCS})

# Manual pages made from each program's --help and --version.
find_program(VELMORA_PYTHON3 python3)
if(VELMORA_PYTHON3 AND NOT CMAKE_CROSSCOMPILING)
  set(VELMORA_RESUMOS
      "velmora|janela do cálculo do IRRF retido na fonte"
      "processar|calcula o IRRF retido de relatórios em PDF e planilhas de despesas"
      "gerar_percentuais|grava a tabela de percentuais embutida"
      "extrair|extrai um relatório de pagamentos com todos os diagnósticos"
      "fuzzy|associa os serviços de uma planilha de fornecedores à tabela de percentuais"
      "reinf|gera os eventos R-4020 da EFD-Reinf das planilhas de resultado")
  foreach(item IN LISTS VELMORA_RESUMOS)
    string(REPLACE "|" ";" item "${item}")
    list(GET item 0 programa)
    list(GET item 1 resumo)
    if(NOT TARGET ${programa})
      continue()
    endif()
    set(outros ${VELMORA_PROGRAMAS})
    list(REMOVE_ITEM outros ${programa})
    set(manual ${CMAKE_BINARY_DIR}/pacote/${programa}.1)
    add_custom_command(OUTPUT ${manual}.gz
                       COMMAND ${VELMORA_PYTHON3} ${CMAKE_SOURCE_DIR}/empacotamento/manual.py
                               $<TARGET_FILE:${programa}> "${resumo}" ${manual} ${outros}
                       COMMAND gzip -9n -f ${manual}
                       DEPENDS ${programa} ${CMAKE_SOURCE_DIR}/empacotamento/manual.py VERBATIM)
    list(APPEND VELMORA_ARQUIVOS_PACOTE ${manual}.gz)
    install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()
add_custom_target(velmora_pacote ALL DEPENDS ${VELMORA_ARQUIVOS_PACOTE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "${VELMORA_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cálculo do IRRF retido na fonte a partir de relatórios de pagamento")
set(CPACK_PACKAGE_DESCRIPTION
    "Extrai de relatórios de pagamento em PDF (também digitalizados) e de\n"
    "planilhas de despesas um registro por fornecedor e serviço, associa cada\n"
    "serviço à tabela de percentuais, calcula o IRRF, confere as somas com os\n"
    "totais impressos e grava uma planilha de resultado e um resumo em PDF para\n"
    "assinatura.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private library is found by dpkg-shlibdeps in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src/core)
# What dpkg-shlibdeps cannot see: the Portuguese OCR data and Qt's platform plugins, both
# loaded at run time; Qt's own Portuguese texts are welcome, not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-por, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# After the stripping, what Debian's own packages drop too: the compilers' and linkers'
# names (.comment) and the .note section.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/pacote_secoes.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
