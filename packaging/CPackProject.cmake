# Read by cpack before it packages. Each Debian package's description starts
# with a summary line of its own; CPack would put the project's one summary
# before each of them.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
