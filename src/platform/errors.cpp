#include "platform/errors.h"

namespace quenlith {

EQuenlithError::EQuenlithError(QString message)
    : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}

QString ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const EQuenlithError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace quenlith
