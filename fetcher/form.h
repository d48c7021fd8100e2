#pragma once

// A top-level window, measured in twips: its outer size, its position and the screen's size.
class Form {
 public:
  virtual ~Form() = default;
  virtual double Width() const = 0;
  virtual double Height() const = 0;
  virtual double Screen_Width() const = 0;
  virtual double Screen_Height() const = 0;
  virtual void Set_Left(float left) = 0;
  virtual void Set_Top(float top) = 0;
};
