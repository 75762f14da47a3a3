#pragma once

class HomeLayoutBackend;

// The home screen's view of the shared controller and the local store.
HomeLayoutBackend* createHomeBackend();
