# Installation and the Debian package (scripts/pacote): the programs in bin/, the desktop
# entry and its icon, the README and the licence notices of what is linked statically.
include(GNUInstallDirs)

set(VELMORA_PROGRAMAS processar gerar_percentuais extrair fuzzy)
if(VELMORA_REINF)
  list(APPEND VELMORA_PROGRAMAS reinf)
endif()
if(VELMORA_BUILD_GUI)
  list(APPEND VELMORA_PROGRAMAS velmora)
endif()
install(TARGETS ${VELMORA_PROGRAMAS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES empacotamento/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES empacotamento/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(VELMORA_DOCS ${CMAKE_INSTALL_DATADIR}/doc/velmora)
install(FILES README.md empacotamento/AVISOS.txt DESTINATION ${VELMORA_DOCS})
# MuPDF's own notice, as Debian ships it with the static library.
set(VELMORA_COPYRIGHT_MUPDF /usr/share/doc/libmupdf-dev/copyright CACHE FILEPATH
    "Licence notice of the static MuPDF, installed beside the README")
if(EXISTS ${VELMORA_COPYRIGHT_MUPDF})
  install(FILES ${VELMORA_COPYRIGHT_MUPDF} DESTINATION ${VELMORA_DOCS} RENAME copyright.mupdf)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Equipe Velmora <velmora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cálculo do IRRF retido na fonte a partir de relatórios de pagamento")
set(CPACK_PACKAGE_DESCRIPTION
    "Extrai de relatórios de pagamento em PDF (também digitalizados) e de planilhas de despesas um registro por fornecedor e serviço, associa cada serviço à tabela de percentuais, calcula o IRRF, confere as somas com os totais impressos e grava uma planilha de resultado e um resumo em PDF para assinatura.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the Portuguese OCR data and Qt's platform plugins, both
# loaded at run time; Qt's own Portuguese texts are welcome, not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-por, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
