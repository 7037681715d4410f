# Run by CPack after it made the package, before it copies it out: packs it
# again with dpkg-deb, which writes the archive the same way every time
# (members sorted, owned by root, times clamped to SOURCE_DATE_EPOCH,
# modes that do not depend on the packer's umask), from the very files and
# control data that CPack put in.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND sh ${CPACK_VORLIX_REPACK} ${deb} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
