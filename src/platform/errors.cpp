#include "platform/errors.h"

namespace quenlith {

EQuenlithError::EQuenlithError(QString message)
    : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}

}  // namespace quenlith
