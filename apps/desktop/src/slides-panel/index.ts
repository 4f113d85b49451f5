// The slides panel: sections, live thumbnails and the structure actions, plus the project picture.
export { default as SlidesPanel } from './SlidesPanel.vue';
export { createSlideStructure, type SlideStructure } from './slide-structure';
export { createThumbnailSet, type ThumbnailSet } from './thumbnails';
export { createSlideRenderer, type AssetResolver, type SlideRenderer } from './slide-renderer';
