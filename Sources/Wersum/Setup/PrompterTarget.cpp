/*
 * Maps the prompter targets to and from their raw text, with one list of all cases behind both the
 * lookup and the wizard's rows.
 */
#include "Setup/PrompterTarget.h"

std::optional<PrompterTarget> PrompterTarget::fromRawValue(const QString& raw)
{
    // Compares against rawValue() itself, so parsing follows its spellings; a target left out of
    // allCases() could not be parsed.
    for (PrompterTarget t : allCases()) {
        if (t.rawValue() == raw)
            return t;
    }
    return std::nullopt;
}

const std::array<PrompterTarget, 3>& PrompterTarget::allCases()
{
    static const std::array<PrompterTarget, 3> all{external, phone, strip};
    return all;
}

QString PrompterTarget::rawValue() const
{
    switch (kind_) {
    case external:
        return QStringLiteral("external");
    case phone:
        return QStringLiteral("phone");
    case strip:
        break;
    }
    return QStringLiteral("strip");
}
