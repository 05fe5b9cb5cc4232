#include "platform/sys_text.h"

#include <locale.h>

// C.UTF-8; null where the system has no such locale.
static locale_t utf8_locale()
{
	static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
	return utf8;
}

sys_utf8_names_class::sys_utf8_names_class()
{
	if (locale_t utf8 = utf8_locale()) before = uselocale(utf8);
}

sys_utf8_names_class::~sys_utf8_names_class()
{
	if (before) uselocale(locale_t(before));
}
