# The font test sees every pattern handed to Fontconfig's matcher and what it answered.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=FcFontMatch")
