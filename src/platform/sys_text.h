#pragma once
// How the C library reads the names of files in archives: UTF-8 on the calling thread while an object of
// this class lives, so that names outside ASCII come out as the archive holds them.
class sys_utf8_names_class {
public:
	sys_utf8_names_class();
	~sys_utf8_names_class();
	sys_utf8_names_class(const sys_utf8_names_class&) = delete;
	sys_utf8_names_class& operator=(const sys_utf8_names_class&) = delete;

private:
	void* before = nullptr;
};
