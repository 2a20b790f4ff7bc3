# Read by cpack before it installs the project into its staging folder. The install code that makes a
# first ERP.INI looks at this variable: the package must not own ERP.INI (it would be deleted with the
# package), so its postinst makes the file on the target machine instead.
set(ENV{REMETRON_PACKAGING} 1)
