#pragma once

// Reading and decoding one image: the steps a background load runs.

#include "editor/image_cache.h"

#include <QByteArray>
#include <QString>

namespace quenlith {

// Keys starting with "http://" or "https://" (letter case ignored).
bool IsRemoteImageKey(const QString& key);

// The encoded bytes of a key that is not remote: a "data:image/" URI with
// Base64 content, or an absolute file name (read without blocking, regular
// files only, at most 8 MiB + 1 bytes). Returns False with Error set when
// the bytes cannot be had.
bool ReadLocalImageBytes(const QString& key, QByteArray& bytes, QString& error);

// Decodes encoded bytes into Data: on success Width, Height and Pixels are
// set and Status is imsReady; otherwise Status is imsMissing with Error set.
// Data's Key and Revision are left alone. Sizes are checked before any
// pixels are allocated: both sides above 0 and at most 16 megapixels.
void DecodeImageBytes(const QByteArray& bytes, TMDImageData& data);

// Reads and decodes a key that is not remote: the whole load of a local
// image. The result has the key, and status imsReady or imsMissing.
TMDImageData LoadLocalImage(const QString& key);

}  // namespace quenlith
