# The mailbox the diagnostics command writes to.
set(TEKSTOR_SUPPORT_EMAIL "pomoc@tekstor.pl" CACHE STRING "Mailbox the diagnostics command writes to")
target_compile_definitions(Wersum PUBLIC TEKSTOR_SUPPORT_EMAIL="${TEKSTOR_SUPPORT_EMAIL}")
