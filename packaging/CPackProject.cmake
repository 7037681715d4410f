# Read by CPack as it starts packing: the time the package stands for, which
# the archive's members get (none is later) and which dpkg-deb clamps to
# when packing again (Repack.cmake).
include(${CPACK_VORLIX_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
vorlix_source_date_epoch(${CPACK_VORLIX_SOURCE_DIR} epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
