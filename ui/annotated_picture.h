#pragma once
// A picture for a report: the picture at its natural size with the marks
// of the two points and the line between them drawn in as the picture
// window draws them, and a caption strip below it (a line each, black on
// white), widened where the caption is wider than the picture. A
// profile's band, when given, is drawn under the marks.

#include "controls/timage.h"

#include <QImage>
#include <QPoint>
#include <QStringList>

#include <optional>

QImage AnnotatedPicture(const QImage& picture, const std::optional<QPoint>& first, const std::optional<QPoint>& second,
                        const QStringList& caption,
                        const std::optional<platform::TImage::ProfileBand>& band = std::nullopt);
