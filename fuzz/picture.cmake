# SPDX-License-Identifier: GPL-3.0-or-later
# Picture loading: every format the picture component reads.
pictova_add_fuzz(NAME picture SOURCE PictureFuzz.cpp LIBS Pictova::imaging)
