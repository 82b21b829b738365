# The compile flags of the project's own code, shared by the cross build and the native build of
# the rules' tests, so that both compile the rules alike.

# Single precision stays single precision: every operation rounded by itself.
set(NORVALE_FLOAT_FLAGS -ffp-contract=off -fno-fast-math -mfpmath=sse)
set(NORVALE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
