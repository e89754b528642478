# SPDX-License-Identifier: BSD-2-Clause-Patent
# Warnings on and treated as errors in every build of our sources.
set(USB_POLICY_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wcast-qual -Wmissing-declarations)
set(USB_POLICY_C_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow)
