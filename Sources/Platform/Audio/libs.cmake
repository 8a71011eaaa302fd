# The sound server client (PulseAudio, or PipeWire through pipewire-pulse).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(Platform PUBLIC PkgConfig::PULSE)
