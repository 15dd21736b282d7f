#include "pdf_sintetico.h"

#include <stdexcept>

namespace velmora::sintetico {

void gravar_pdf(const std::string&, const std::vector<pagina>&) {
    throw std::logic_error("gravar_pdf: not written yet");
}

}  // namespace velmora::sintetico
