# The program's texts are written in English and translated to Brazilian Portuguese in one file,
# translations/remetron_pt_BR.ts. lrelease builds it into the program (a resource of src/core, see
# Translation.h) at every build; `update_translations` has lupdate bring the file in step with the
# sources, after which the new texts wait there for their translation (a test fails until they have
# one). Both tools come from Debian's qt6-l10n-tools and are called directly: Qt's CMake functions for
# them come only with the much larger qt6-tools-dev.
set(REMETRON_TRANSLATIONS_HINTS /usr/lib/qt6/bin)
if(QT6_INSTALL_PREFIX AND QT6_INSTALL_BINS)
  list(PREPEND REMETRON_TRANSLATIONS_HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
endif()
find_program(REMETRON_LUPDATE NAMES lupdate lupdate-qt6 HINTS ${REMETRON_TRANSLATIONS_HINTS})
find_program(REMETRON_LRELEASE NAMES lrelease lrelease-qt6 HINTS ${REMETRON_TRANSLATIONS_HINTS})
if(NOT REMETRON_LUPDATE OR NOT REMETRON_LRELEASE)
  message(FATAL_ERROR "lupdate and lrelease were not found: install qt6-l10n-tools "
    "(scripts/install-deps.sh does)")
endif()

set(REMETRON_TS_FILE ${PROJECT_SOURCE_DIR}/translations/remetron_pt_BR.ts)
set(REMETRON_QM_FILE ${PROJECT_BINARY_DIR}/translations/remetron_pt_BR.qm)
# No line numbers in the file, so that an edit elsewhere in a source changes nothing in it; texts no
# source holds any more are dropped. Besides QCoreApplication::translate and QT_TRANSLATE_NOOP, the
# functions of Translation.h that take a context and a text.
set(REMETRON_LUPDATE_OPTIONS -silent -locations none -no-obsolete -source-language en -target-language pt_BR
  -tr-function-alias translate+=inPortuguese,translate+=inReaderLanguage,translate+=bilingual)

add_custom_target(update_translations
  COMMAND ${REMETRON_LUPDATE} ${REMETRON_LUPDATE_OPTIONS} ${PROJECT_SOURCE_DIR}/src -ts ${REMETRON_TS_FILE}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "lupdate: translations/remetron_pt_BR.ts from the sources" VERBATIM)
