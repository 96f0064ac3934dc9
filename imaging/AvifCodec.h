// SPDX-License-Identifier: GPL-3.0-or-later
// AVIF pictures through libavif. The library is bound on the first AVIF
// picture, not at start: it brings several AV1 codecs with it (some thirty
// shared objects, milliseconds of loading) that a program saving JPEG never
// needs.
#pragma once

#include "PictureCodec.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether libavif can be bound (it is, from then on); false with the reason.
bool AvifAvailable(std::string& strError);

// An ISO media file whose brands say AVIF (looked at without libavif).
bool IsAvifFile(const std::vector<uint8_t>& file);

// nQuality 1 (smallest) to 100 (best) becomes the AV1 quantizer 63 to 0.
// bGrey writes a 4:0:0 (luma only) picture, colour is 4:2:0.
bool EncodeAvif(const SPictureBuffer& pic, bool bGrey, int nQuality, std::vector<uint8_t>& out,
                std::string& strError);
bool DecodeAvif(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
                std::string& strError);
