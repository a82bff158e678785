# Makes the copy of a guide (README.md, docs/*.md) for /usr/share/doc/keydesk:
# there the guides sit side by side (docs/admin.md is admin.md, the pictures
# are in screenshots/) and the simulators' notes are in keydesk-training's
# folder; a link to a file the packages do not hold becomes its path in the
# source, in plain text.
#
#   cmake -DIN=README.md -DOUT=…/README.md -P installed_guide.cmake

file(READ ${IN} text)
string(REPLACE "docs/screenshots/" "screenshots/" text "${text}")
string(REPLACE "[docs/" "[" text "${text}")
string(REPLACE "](docs/" "](" text "${text}")
foreach(up "" "../")
  string(REPLACE "[${up}sim/pms/README.md](${up}sim/pms/README.md)"
    "[keydesk-training's pms-sim.md](../keydesk-training/pms-sim.md)" text "${text}")
  string(REPLACE "[${up}sim/README.md](${up}sim/README.md)"
    "[keydesk-training's README.md](../keydesk-training/README.md)" text "${text}")
  string(REPLACE "](${up}sim/pms/README.md)" "](../keydesk-training/pms-sim.md)" text "${text}")
  string(REPLACE "](${up}sim/README.md)" "](../keydesk-training/README.md)" text "${text}")
endforeach()
# What is left relative and not a guide here: bench/README.md and the like.
string(REGEX REPLACE "\\[([^]]*)\\]\\((\\.\\./)?((bench|scripts|core|tests|sim|packaging)/[^)]*)\\)"
  "\\1 (in the source)" text "${text}")
file(WRITE ${OUT} "${text}")
