/** The section screen; its content comes with the library screens. */
export default function SectionScreen() {
  return <section className="screen section-screen" />;
}
