# The main window's frame, its view of the connection, the page contract and the shared
# dialogs, written against the toolkit API.
kivo_module(ui QT DIRS . dialogs DEPS kivo_toolkit kivo_core kivo_catalog kivo_storage kivo_platform Qt6::Widgets)
