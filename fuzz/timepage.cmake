# SPDX-License-Identifier: GPL-3.0-or-later
# The time-page reader: the Universal Time line, its words, the Test lines.
pictova_add_fuzz(NAME timepage SOURCE ${CMAKE_CURRENT_LIST_DIR}/TimePageFuzz.cpp
                 LIBS Pictova::internet)
