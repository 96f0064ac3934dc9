# SPDX-License-Identifier: GPL-3.0-or-later
# The request reader and header parser.
pictova_add_fuzz(NAME request SOURCE ${CMAKE_CURRENT_LIST_DIR}/RequestFuzz.cpp
  LIBS Netlume::internal)
