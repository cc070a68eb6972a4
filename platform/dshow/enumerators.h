// IEnumPins over a filter's pins and IEnumMediaTypes over a pin's GetMediaType positions.
#pragma once

#include <dshow.h>

namespace qel::dshow {

class BaseFilter;
class BasePin;

HRESULT CreatePinEnumerator(BaseFilter* filter, IEnumPins** out);
HRESULT CreateMediaTypeEnumerator(BasePin* pin, IEnumMediaTypes** out);

}  // namespace qel::dshow
