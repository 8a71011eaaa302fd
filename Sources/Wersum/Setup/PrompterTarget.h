#pragma once
// Where the user reads the text while recording, as the setup wizard asks it: an external screen
// (or a beam-splitter prompter), a phone or tablet through the built-in page, or the strip under
// the camera. Nothing stores it; its raw value appears only in the wizard's log lines.
#include <QString>

#include <array>
#include <optional>

class PrompterTarget {
public:
    enum Kind { external, phone, strip };

    constexpr PrompterTarget(Kind kind = strip)
        : kind_(kind)
    {
    }

    // Exactly "external", "phone" or "strip" (case-sensitive); anything else gives none.
    static std::optional<PrompterTarget> fromRawValue(const QString& raw);
    // The order of the wizard's rows.
    static const std::array<PrompterTarget, 3>& allCases();

    Kind kind() const { return kind_; }
    QString rawValue() const;

    friend constexpr bool operator==(PrompterTarget a, PrompterTarget b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};
