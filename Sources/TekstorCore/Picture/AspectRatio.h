#pragma once
// The three recording frames: their stored names, menu labels and the size of the recorded picture.
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

class AspectRatio {
public:
    enum Kind { wide, square, vertical };

    constexpr AspectRatio(Kind kind = wide)
        : kind_(kind)
    {
    }

    // Exactly "wide", "square" or "vertical" (case-sensitive); anything else gives none.
    static std::optional<AspectRatio> fromRawValue(const QString& raw);
    // Menu and wizard order.
    static const std::array<AspectRatio, 3>& allCases();

    Kind kind() const { return kind_; }
    // The stored form (settings key "aspectRatio") and the identity.
    QString rawValue() const;
    QString label() const;

    // Width and height of the recorded picture: always the camera's full height (made even), the
    // width cut to the frame's proportion but never wider than the camera, both even and at least 2.
    static std::pair<int, int> outputDims(int nativeW, int nativeH, AspectRatio aspect);

    friend constexpr bool operator==(AspectRatio a, AspectRatio b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

template <>
struct std::hash<AspectRatio> {
    std::size_t operator()(AspectRatio a) const noexcept { return std::hash<int>()(int(a.kind())); }
};
