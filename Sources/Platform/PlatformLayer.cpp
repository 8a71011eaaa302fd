// The platform layer: one folder per framework the app needs (Audio, Speech, Capture, Media,
// Discovery, Vision, System), each with a small interface, its Linux backend and a fake.
