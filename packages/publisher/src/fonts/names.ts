export const FONT_FOLDER = 'dunmarrow-fonts';
export const FONT_STYLESHEET = `${FONT_FOLDER}/fonts.css`;
