/*
 * Exports the message-box library's symbols when it is built and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(VECUSTOMMESSAGEBOX_LIBRARY)
#define VE_MSGBOX_EXPORT Q_DECL_EXPORT
#else
#define VE_MSGBOX_EXPORT Q_DECL_IMPORT
#endif
