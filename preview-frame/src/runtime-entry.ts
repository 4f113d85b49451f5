// The frame page's script (dunmarrow-preview): boots the child once the page has loaded.
import { bootPreviewFrame } from './child';

bootPreviewFrame();
