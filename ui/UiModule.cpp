// The Qt part of the module: settings tables, entry check and dialogs.
