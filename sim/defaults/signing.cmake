# What the signing default (signing_defaults.cpp, signed_pdf.cpp) needs: Cairo
# draws the signature and pictures, qpdf places it onto the document, and the
# pictures travel as Base64.
pkg_check_modules(KVQ_SIGN_CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(KVQ_SIGN_QPDF REQUIRED IMPORTED_TARGET libqpdf)
target_link_libraries(kvq_sim PRIVATE PkgConfig::KVQ_SIGN_CAIRO PkgConfig::KVQ_SIGN_QPDF kvq_util)
