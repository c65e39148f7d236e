#include "KnownProducts.h"

namespace knownproducts {

const KnownProduct* find(const std::string& manufacturer, const std::string& product)
{
    for (const KnownProduct& known : kProducts) {
        if (manufacturer == known.manufacturer && product == known.product)
            return &known;
    }
    return nullptr;
}

} // namespace knownproducts
